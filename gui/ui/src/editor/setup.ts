// The editor set-up, loaded as its own script with its style sheet by the first view that
// shows an editor: the editor core with the diff view, find and folding, 22 grammar-only
// languages whose grammars load on first use, one worker, the theme that follows the
// theme store, and a clipboard that acts only when asked to.
import * as monaco from 'monaco-editor/editor/editor.api';
import 'monaco-editor/features/clipboard/register';
import 'monaco-editor/features/codicon/register';
import 'monaco-editor/features/contextmenu/register';
import 'monaco-editor/features/diffEditor/register';
import 'monaco-editor/features/find/register';
import 'monaco-editor/features/folding/register';
import 'monaco-editor/languages/definitions/bat/register';
import 'monaco-editor/languages/definitions/cpp/register';
import 'monaco-editor/languages/definitions/csharp/register';
import 'monaco-editor/languages/definitions/css/register';
import 'monaco-editor/languages/definitions/go/register';
import 'monaco-editor/languages/definitions/html/register';
import 'monaco-editor/languages/definitions/ini/register';
import 'monaco-editor/languages/definitions/java/register';
import 'monaco-editor/languages/definitions/javascript/register';
import 'monaco-editor/languages/definitions/kotlin/register';
import 'monaco-editor/languages/definitions/markdown/register';
import 'monaco-editor/languages/definitions/powershell/register';
import 'monaco-editor/languages/definitions/python/register';
import 'monaco-editor/languages/definitions/rust/register';
import 'monaco-editor/languages/definitions/scss/register';
import 'monaco-editor/languages/definitions/shell/register';
import 'monaco-editor/languages/definitions/sql/register';
import 'monaco-editor/languages/definitions/swift/register';
import 'monaco-editor/languages/definitions/typescript/register';
import 'monaco-editor/languages/definitions/xml/register';
import 'monaco-editor/languages/definitions/yaml/register';
import { StandaloneServices } from 'monaco-editor/editor/standalone/browser/standaloneServices';
import { IEditorWorkerService, type EditorWorkerService } from 'monaco-editor/editor/common/services/editorWorker';
import { CLIPBOARD_SERVICE_ID, createClipboardService } from './clipboardService';
import { currentTheme, editorThemeOf, onThemeChange } from '../theme';
import { watchDiffRequests } from './diffRequests';
import { takeEditorWorker } from './editorWorker';
import { skipEmptyFillers } from './emptyFillers';
import { overviewMark } from './overviewMark';

// Before anything asks the component for a service: it takes overrides only once.
StandaloneServices.initialize({ [CLIPBOARD_SERVICE_ID]: createClipboardService() });

// Without a worker the diff is never computed, and nothing says so.
self.MonacoEnvironment = { getWorker: () => watchDiffRequests(takeEditorWorker()) };

// The editor stops its worker as soon as no text is left open, and a new worker takes
// longer to start than a large comparison takes to compute: one empty text, never shown,
// keeps a started worker for the next comparison (the editor still stops it after
// minutes without use).
monaco.editor.createModel('', 'plaintext');

// The worker's first request pays for the hand-shake with it and for compiling its comparison
// code. A small comparison made now, while the first view makes its editor, has both done
// before the first real one; with the diff editor's options, so that the same code runs.
warmUpWorker();


/**
 * The editor's theme for the palette in force: the built-in one of its brightness, with the
 * overview ruler's inserted and removed marks in the palette's colours at 70%. The ruler is
 * drawn on a canvas, so the style sheet cannot reach it as it reaches the other colours.
 */
function paletteTheme(): string {
  const name = 'tarnwick-' + currentTheme();
  monaco.editor.defineTheme(name, {
    base: editorThemeOf(currentTheme()),
    inherit: true,
    rules: [],
    colors: {
      'diffEditorOverview.insertedForeground': overviewMark('--ins'),
      'diffEditorOverview.removedForeground': overviewMark('--del'),
    },
  });
  return name;
}

monaco.editor.setTheme(paletteTheme());
onThemeChange(() => monaco.editor.setTheme(paletteTheme()));

function warmUpWorker() {
  const lines = Array.from({ length: 24 }, (_, i) => `line ${i} of a small text`);
  const base = monaco.editor.createModel(lines.join('\n'), 'plaintext');
  const changed = monaco.editor.createModel(lines.map((l, i) => (i % 2 ? l.toUpperCase() : l)).join('\n'), 'plaintext');
  const worker = StandaloneServices.get<EditorWorkerService>(IEditorWorkerService);
  const options = { ignoreTrimWhitespace: true, maxComputationTimeMs: 5000, computeMoves: false };
  void worker
    .computeDiff(base.uri, changed.uri, options, 'advanced', false)
    .catch(() => undefined)
    .finally(() => {
      base.dispose();
      changed.dispose();
    });
}

export { monaco };
export { startPair } from './diffPair';

export const themeNow = () => 'tarnwick-' + currentTheme();

/** A comparison in `box`, without the alignment fillers that show nothing. */
export function createDiffView(box: HTMLElement, options: monaco.editor.IStandaloneDiffEditorConstructionOptions) {
  const editor = monaco.editor.createDiffEditor(box, options);
  skipEmptyFillers(editor.getOriginalEditor());
  skipEmptyFillers(editor.getModifiedEditor());
  return editor;
}

/** Options both wrappers share. */
export const COMMON_OPTIONS = {
  readOnly: true,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  fontSize: 13,
  automaticLayout: true,
  wordWrap: 'on',
  unicodeHighlight: { ambiguousCharacters: false },
} as const;
