import { defineConfig } from 'vite';

// The release build is embedded into the program; the program's build passes
// VELK_UI_OUT_DIR so that every build folder gets its own copy of the page.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: process.env.VELK_UI_OUT_DIR || 'dist',
    emptyOutDir: true,
    // Every image stays a file of its own in the asset table.
    assetsInlineLimit: 0,
  },
  test: { environment: 'node', include: ['src/**/*.test.{js,jsx}'] },
});
