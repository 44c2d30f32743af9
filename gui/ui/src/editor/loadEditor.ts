// The one way to reach the editor set-up: a dynamic import, so that its code stays out of
// every view that shows no editor. The first `Preview`, `Diff` or compare view loads it;
// later ones get the module already loaded.
import { startEditorWorker } from './editorWorker';

export type EditorModule = typeof import('./setup');

let loading: Promise<EditorModule> | null = null;

export function loadEditor(): Promise<EditorModule> {
  if (!loading) {
    // The worker starts on its own thread while the editor's script loads on this one.
    startEditorWorker();
    loading = import('./setup');
  }
  return loading;
}
