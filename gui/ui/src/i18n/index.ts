// The language store and the message lookup. Imports nothing of ipc, fmt or theme.
import { useSyncExternalStore } from 'react';
import { createPrefStore, pageStorage, setRootAttr, type PrefStore } from '../prefStore';
import { en } from './en';
import { fill, lookup, type Params } from './lookup';
import { zhCN, type Dict, type MessageKey } from './zh-CN';

export type { Dict, MessageKey } from './zh-CN';
export type Lang = 'zh-CN' | 'en';
export type LangPref = 'system' | Lang;

const TABLES: Record<Lang, Dict> = { 'zh-CN': zhCN, en };

/** Chinese when the first preferred language starts with "zh" (any case), else English. */
export function systemLangOf(languages: readonly string[] | undefined, language: string | undefined): Lang {
  const first = languages && languages.length > 0 ? languages[0] : language;
  return (first ?? '').toLowerCase().startsWith('zh') ? 'zh-CN' : 'en';
}

const hasWindow = typeof window !== 'undefined';

const store: PrefStore<Lang> = createPrefStore<Lang>(
  { key: 'tarnwick-lang', formerKey: 'ombrel-lang', choices: ['zh-CN', 'en'] },
  {
    ...pageStorage(),
    system: () =>
      typeof navigator === 'undefined' ? 'en' : systemLangOf(navigator.languages, navigator.language),
    watchSystem: (cb) => {
      if (hasWindow) window.addEventListener('languagechange', cb);
    },
    apply: (v) => setRootAttr('lang', v),
  },
);

export const currentLang = (): Lang => store.effective();
export const langPref = (): LangPref => store.pref();
export const setLangPref = (p: LangPref): void => store.setPref(p);
export const onLangChange = (l: () => void): (() => void) => store.onEffective(l);

/** The text of a key in the effective language, or nothing when the table has none. */
export function tryT(key: string): string | undefined {
  return lookup(TABLES[store.effective()], key);
}

/** The text of a key with params filled in; the key itself when the table has no text. */
export function t(key: MessageKey, params?: Params): string {
  const text = tryT(key);
  if (text === undefined) return key;
  return params ? fill(text, params) : text;
}

/**
 * A count: the singular text for exactly one, else the plural one. Both keys are table
 * keys, so a missing form is a build error like any other text.
 */
export function tCount(n: number, one: MessageKey, other: MessageKey, params?: Params): string {
  return t(n === 1 ? one : other, { ...params, n });
}

export function useI18n(): { t: typeof t; lang: Lang } {
  const lang = useSyncExternalStore(store.onEffective, store.effective);
  return { t, lang };
}

export function useLangPref(): LangPref {
  return useSyncExternalStore(store.onPref, store.pref);
}
