// The one way to reach the editor set-up: a dynamic import, so its code is fetched only
// when a view first needs an editor.
export type EditorModule = typeof import('./setup');

let loading: Promise<EditorModule> | null = null;

export function loadEditor(): Promise<EditorModule> {
  loading ??= import('./setup');
  return loading;
}
