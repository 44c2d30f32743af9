// A comparison's texts go to the editor's worker only after a round trip to it, and the
// answer waits until the page has finished what it is doing: drawing a large text first kept
// the worker idle for as long. The messages posted to the worker are watched, so that a new
// comparison can be drawn once its request is on its way and the worker computes meanwhile.

/** The worker method that computes a comparison. */
const DIFF_METHOD = '$computeDiff';

const listeners = new Set<() => void>();

const isDiffRequest = (message: unknown) =>
  typeof message === 'object' && message !== null && (message as { method?: unknown }).method === DIFF_METHOD;

/** Returns `worker`, its posted comparison requests now reported to `diffRequested` waiters. */
export function watchDiffRequests(worker: Worker): Worker {
  const post = worker.postMessage.bind(worker) as (...args: unknown[]) => void;
  worker.postMessage = (...args: unknown[]) => {
    post(...args);
    if (!isDiffRequest(args[0])) return;
    for (const notify of [...listeners]) notify();
  };
  return worker;
}

/** Settles once the next comparison request is posted to the worker; `cancel` stops waiting. */
export function diffRequested(): { promise: Promise<void>; cancel(): void } {
  let notify = () => {};
  const promise = new Promise<void>((resolve) => {
    notify = () => {
      listeners.delete(notify);
      resolve();
    };
    listeners.add(notify);
  });
  return { promise, cancel: () => listeners.delete(notify) };
}
