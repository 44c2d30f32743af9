import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

const here = dirname(fileURLToPath(import.meta.url));

// Parts of the editor component that its own modules import but that the two read-only
// editors never reach; src/editor/leftOut.ts says why each is safe to leave out. Each is
// replaced by that module's stand-ins, so that the editor's script holds less to load.
// The worker is built on its own, with none of this: it keeps all of its code.
const LEFT_OUT = [
  'editor/standalone/browser/quickInput/standaloneQuickInputService.js',
  'platform/list/browser/listService.js',
  'editor/contrib/dropOrPasteInto/browser/copyPasteController.js',
  'editor/browser/widget/multiDiffEditor/multiDiffEditorWidget.js',
  'editor/common/model/tokens/treeSitter/treeSitterSyntaxTokenBackend.js',
  'editor/browser/gpu/viewGpuContext.js',
  'editor/browser/viewParts/viewLinesGpu/viewLinesGpu.js',
  'editor/browser/viewParts/rulersGpu/rulersGpu.js',
  'editor/browser/viewParts/gpuMark/gpuMark.js',
  'base/browser/ui/selectBox/selectBoxCustom.js',
].map((p) => `/node_modules/monaco-editor/esm/vs/${p}`);
const STAND_INS = resolve(here, 'src/editor/leftOut.ts');

function leaveOutEditorParts(): Plugin {
  return {
    name: 'tarnwick-editor-parts',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!importer?.includes('/node_modules/monaco-editor/') || !source.startsWith('.')) return null;
      const target = resolve(dirname(importer), source);
      return LEFT_OUT.some((p) => target.endsWith(p)) ? STAND_INS : null;
    },
  };
}

// The editor's script in layers, each a file of its own: the component's base, its platform
// services, its text model and its views. Each layer imports only the ones below it, so the
// files run in the order their modules did in one file; they are fetched side by side, and
// none of them comes near the size of that one file. The lower a layer, the earlier it takes
// its modules.
const EDITOR_LAYERS: [name: string, test: RegExp][] = [
  ['editor-base', /^(base\/|nls\.js$)/],
  ['editor-platform', /^platform\//],
  ['editor-model', /^editor\/common\//],
  ['editor-view', /^editor\//],
];

function editorLayer([name, test]: [string, RegExp], index: number) {
  return {
    name,
    priority: EDITOR_LAYERS.length - index,
    test: (id: string) => {
      const path = /\/node_modules\/monaco-editor\/esm\/vs\/(.*)$/.exec(id)?.[1];
      return path !== undefined && !id.includes('?') && test.test(path);
    },
  };
}

export default defineConfig({
  plugins: [react(), leaveOutEditorParts()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The shell serves these files from memory; one fixed asset folder keeps paths simple.
    assetsDir: 'assets',
    chunkSizeWarningLimit: 4096,
    rolldownOptions: {
      output: {
        // Other characters escaped: a script of ASCII alone is kept by the web view as text of
        // one byte a character, not two.
        charset: 'ascii',
        codeSplitting: { groups: EDITOR_LAYERS.map(editorLayer) },
      },
    },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
