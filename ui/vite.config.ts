import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// bridge.js is served by the desktop shell and the browser mode, never bundled.
// The classic script tag must reach the built page untouched; in a plain browser
// or preview the file is absent and the interface runs in its storage fallback.
function keepShellBridge(): Plugin {
  const tag = '<script src="./bridge.js"></script>';
  const marker = '<!--quittel-bridge-->';
  return {
    name: 'quittel-keep-shell-bridge',
    enforce: 'pre',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => html.replace(tag, marker),
    },
    generateBundle: {
      order: 'post',
      handler(_options, bundle) {
        for (const asset of Object.values(bundle)) {
          if (asset.type === 'asset' && asset.fileName.endsWith('.html')) {
            asset.source = String(asset.source).replace(marker, tag);
          }
        }
      },
    },
    configureServer(server) {
      // The dev server has no shell: answer bridge.js with an empty script.
      server.middlewares.use((req, res, next) => {
        if (req.url?.split('?')[0]?.endsWith('/bridge.js')) {
          res.setHeader('Content-Type', 'text/javascript');
          res.end('');
          return;
        }
        next();
      });
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [keepShellBridge()],
  oxc: { jsx: { runtime: 'automatic' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4000,
    rollupOptions: {
      // The UI library marks its modules 'use client'; that directive means nothing here.
      onwarn(warning, defaultHandler) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        defaultHandler(warning);
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    testTimeout: 30000,
  },
});
