// The editor's one worker, started by the first view that asks for the editor, while the
// editor's own script still loads: starting it only at the first comparison's request put
// the worker's whole start (its script fetched, compiled and run on a thread of its own)
// after the editor's, on the way to the first differences. Only the worker's address is in
// the main script; nothing starts before an editor is needed.
import EditorWorker from 'monaco-editor/editor/editor.worker?worker';

let early: Worker | null = null;

/** Starts the worker that the editor's first request will get. */
export function startEditorWorker(): void {
  early ??= new EditorWorker();
}

/** A worker for the editor: the one started early the first time, then new ones. */
export function takeEditorWorker(): Worker {
  const worker = early ?? new EditorWorker();
  early = null;
  return worker;
}
