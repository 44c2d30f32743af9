// The one way to reach the editor set-up: a dynamic import, so its code stays out of the
// first view's script. It is fetched in the background once the first view is idle, so a
// first comparison finds it ready, or at the latest when a view first needs an editor.
export type EditorModule = typeof import('./setup');

let loading: Promise<EditorModule> | null = null;

export function loadEditor(): Promise<EditorModule> {
  loading ??= import('./setup');
  return loading;
}

// WebKitGTK has no requestIdleCallback: there a pause after the first render stands in
// for it, long enough for the home list's data to arrive and be drawn first.
const IDLE_FALLBACK_MS = 1000;
// Chromium may wait for idle for ever while something animates; the editor is wanted soon.
const IDLE_TIMEOUT_MS = 3000;

/** Loads the editor's code and warms it up once the page is idle; call after the first render. */
export function preloadEditorWhenIdle(): void {
  // A failed preload is the view's to report, when it asks for the editor.
  const start = () =>
    void loadEditor()
      .then((m) => m.warmUp())
      .catch(() => undefined);
  if (typeof window.requestIdleCallback === 'function') {
    window.requestIdleCallback(start, { timeout: IDLE_TIMEOUT_MS });
  } else {
    window.setTimeout(start, IDLE_FALLBACK_MS);
  }
}
