// The theme store: a preference resolved to dark or light, set as data-theme on the
// html element, which switches the style sheet's palette.
import { useSyncExternalStore } from 'react';
import { createPrefStore, pageStorage, setRootAttr, type PrefStore } from './prefStore';

export type Theme = 'dark' | 'light';
export type ThemePref = 'system' | Theme;

const DARK_QUERY = '(prefers-color-scheme: dark)';
const media =
  typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(DARK_QUERY)
    : undefined;

const store: PrefStore<Theme> = createPrefStore<Theme>(
  { key: 'tarnwick-theme', formerKey: 'ombrel-theme', choices: ['light', 'dark'] },
  {
    ...pageStorage(),
    system: () => (media?.matches ? 'dark' : 'light'),
    watchSystem: (cb) => media?.addEventListener('change', cb),
    apply: (v) => setRootAttr('data-theme', v),
  },
);

export const currentTheme = (): Theme => store.effective();
export const themePref = (): ThemePref => store.pref();
export const setThemePref = (p: ThemePref): void => store.setPref(p);
/** The launch override: this run only, never stored. */
export const forceTheme = (p: Theme): void => store.force(p);
export const onThemeChange = (l: () => void): (() => void) => store.onEffective(l);

export function useThemePref(): ThemePref {
  return useSyncExternalStore(store.onPref, store.pref);
}

/** The editor component's built-in theme for an effective theme. */
export function editorThemeOf(theme: string): 'vs-dark' | 'vs' {
  return theme === 'dark' ? 'vs-dark' : 'vs';
}
