// One pair of texts in a comparison: its two texts and the view model that computes their
// differences, put into the editor once the worker has what it needs.
import * as monaco from 'monaco-editor/editor/editor.api';
import { diffRequested } from './diffRequests';

// Long enough for the round trip to a running worker with a large text; a worker still
// starting takes longer, and the texts are drawn without waiting for it.
const SEND_LIMIT_MS = 150;

/**
 * The view model is ours, not the editor's: the editor would release a replaced one only
 * later, and its computation, still waiting for the worker, would then find its texts gone
 * and fail where nobody listens. Disposing it first cancels that computation.
 */
export interface Pair {
  dispose(): void;
}

/**
 * Starts comparing `base` with `changed` and puts the pair into `editor` once the request is
 * on its way to the worker (or the differences are already known), so that the worker
 * computes while the page draws the texts; then calls `onShown`.
 */
export function startPair(
  editor: monaco.editor.IStandaloneDiffEditor,
  [base, changed]: readonly [string, string],
  language: string,
  onShown: () => void,
): Pair {
  const sent = diffRequested();
  const original = monaco.editor.createModel(base, language);
  const modified = monaco.editor.createModel(changed, language);
  const vm = editor.createViewModel({ original, modified });
  let gone = false;
  const show = () => {
    sent.cancel();
    clearTimeout(limit);
    if (gone) return;
    gone = true;
    editor.setModel(vm);
    onShown();
  };
  const limit = setTimeout(show, SEND_LIMIT_MS);
  void sent.promise.then(show);
  vm.waitForDiff().then(show, show);
  return {
    dispose() {
      gone = true;
      sent.cancel();
      clearTimeout(limit);
      vm.dispose();
      original.dispose();
      modified.dispose();
    },
  };
}
