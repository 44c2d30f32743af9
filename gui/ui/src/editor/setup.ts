// The editor set-up, loaded as its own script with its style sheet: the editor core with
// the diff view, find and folding, 22 grammar-only languages whose grammars load on
// first use, one worker, the theme that follows the theme store, and a warm-up.
import * as monaco from 'monaco-editor/editor/editor.api';
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';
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
import { currentTheme, editorThemeOf, onThemeChange } from '../theme';
import { watchDiffRequests } from './diffRequests';
import { skipEmptyFillers } from './emptyFillers';

// Without a worker the diff is never computed, and nothing says so.
self.MonacoEnvironment = { getWorker: () => watchDiffRequests(new EditorWorker()) };

// The editor stops its worker as soon as no text is left open, and a new worker takes
// longer to start than a large comparison takes to compute: one empty text, never shown,
// keeps the warmed-up worker for the first comparison (the editor still stops it after
// minutes without use).
monaco.editor.createModel('', 'plaintext');

monaco.editor.setTheme(editorThemeOf(currentTheme()));
onThemeChange(() => monaco.editor.setTheme(editorThemeOf(currentTheme())));

export { monaco };
export { startPair } from './diffPair';

export const themeNow = () => editorThemeOf(currentTheme());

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

// Long enough for a loaded machine; the warm-up only ever saves time.
const WARM_UP_LIMIT_MS = 10000;
// Enough lines and changes for the drawing code to be compiled, far fewer than a large text.
const WARM_UP_LINES = 4000;

/**
 * Computes one small comparison in an editor outside the page and waits for its
 * differences: the first real comparison then finds the worker running and the code
 * of the comparison compiled, which otherwise costs about as much as loading it.
 */
export function warmUp(): Promise<void> {
  // Laid out outside the window, where nothing shows and nothing can be clicked, so that
  // the code drawing a comparison runs once too; inside a closed shadow root, where no
  // query of the page finds its parts.
  const host = document.createElement('div');
  host.className = 'editor-warm-up';
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText = 'position:fixed;left:-10000px;top:0;width:640px;height:400px;pointer-events:none';
  const box = document.createElement('div');
  box.style.cssText = 'width:640px;height:400px';
  host.attachShadow({ mode: 'closed' }).appendChild(box);
  document.body.appendChild(host);
  const editor = createDiffView(box, {
    ...COMMON_OPTIONS,
    theme: themeNow(),
    renderSideBySide: true,
    useInlineViewWhenSpaceIsLimited: false,
    diffWordWrap: 'on',
  });
  const lines = Array.from({ length: WARM_UP_LINES }, (_, i) => `line ${i} of a few words`);
  const changed = lines.map((l, i) => (i % 25 === 3 ? `${l} changed` : l));
  const original = monaco.editor.createModel(lines.join('\n') + '\n', 'markdown');
  const modified = monaco.editor.createModel(changed.join('\n') + '\n', 'markdown');
  editor.setModel({ original, modified });
  return new Promise((resolve) => {
    let finished = false;
    const done = () => {
      if (finished) return;
      finished = true;
      clearTimeout(limit);
      updated.dispose();
      // Detach before disposing: the editor objects to texts disposed under it.
      editor.setModel(null);
      editor.dispose();
      original.dispose();
      modified.dispose();
      host.remove();
      resolve();
    };
    // Once the differences are in, two frames let the editor draw them.
    const updated = editor.onDidUpdateDiff(() => requestAnimationFrame(() => requestAnimationFrame(done)));
    const limit = setTimeout(done, WARM_UP_LIMIT_MS);
  });
}
