// The editor set-up, loaded on first use as its own script with its style sheet: the
// editor core with the diff view, find and folding, 22 grammar-only languages whose
// grammars load on first use, one worker, and the theme that follows the theme store.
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

// Without a worker the diff is never computed, and nothing says so.
self.MonacoEnvironment = { getWorker: () => new EditorWorker() };

monaco.editor.setTheme(editorThemeOf(currentTheme()));
onThemeChange(() => monaco.editor.setTheme(editorThemeOf(currentTheme())));

export { monaco };

export const themeNow = () => editorThemeOf(currentTheme());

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
