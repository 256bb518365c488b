import { Component, type ErrorInfo, type ReactNode } from 'react';

interface ErrorBoundaryState {
  error: Error | undefined;
}

/** Replaces the whole application area by an alert panel when rendering throws. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { error: undefined };

  static getDerivedStateFromError(error: unknown): ErrorBoundaryState {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error(error, info.componentStack);
  }

  override render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div role="alert" style={{ padding: 32 }}>
        <h2>Quittel konnte diese Ansicht nicht anzeigen</h2>
        <p>
          Bitte starten Sie das Programm neu. Wenn der Fehler bleibt, melden Sie bitte folgenden
          Text:
        </p>
        <pre style={{ whiteSpace: 'pre-wrap' }}>{error.message}</pre>
      </div>
    );
  }
}
