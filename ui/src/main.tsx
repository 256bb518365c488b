import { FluentProvider } from '@fluentui/react-components';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './global.css';
import { AppShell } from './shell/app-shell';
import { ErrorBoundary } from './shell/error-boundary';
import { quittelTheme } from './shell/theme';

function start(): void {
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <FluentProvider theme={quittelTheme} style={{ height: '100%', background: 'transparent' }}>
        <ErrorBoundary>
          <AppShell />
        </ErrorBoundary>
      </FluentProvider>
    </StrictMode>,
  );
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
