// A preference of three values ("system" or one of two choices) kept in local storage,
// resolved against a live system value and mirrored as an attribute of the html element.
// The language and theme stores are both one of these.

export interface PrefEnv<E extends string> {
  /** Storage access; any of these may throw (storage disabled or full). */
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** The system's current value. */
  system(): E;
  /** Calls back on every system change. */
  watchSystem(onChange: () => void): void;
  /** Puts the effective value on the page. */
  apply(value: E): void;
}

export interface PrefStoreSpec<E extends string> {
  key: string;
  formerKey: string;
  choices: readonly E[];
}

export type Listener = () => void;

export interface PrefStore<E extends string> {
  pref(): 'system' | E;
  effective(): E;
  setPref(p: 'system' | E): void;
  /** Sets the preference for this run only (nothing is stored). */
  force(p: E): void;
  onEffective(l: Listener): () => void;
  onPref(l: Listener): () => void;
}

function readStored<E extends string>(spec: PrefStoreSpec<E>, env: PrefEnv<E>): 'system' | E {
  let value: string | null = null;
  try {
    value = env.getItem(spec.key);
    if (value === null) {
      const former = env.getItem(spec.formerKey);
      if (former !== null) {
        value = former;
        try {
          env.setItem(spec.key, former);
          env.removeItem(spec.formerKey);
        } catch {
          // The value still counts for this run.
        }
      }
    }
  } catch {
    return 'system';
  }
  if (value === 'system') return 'system';
  return (spec.choices as readonly string[]).includes(value ?? '') ? (value as E) : 'system';
}

export function createPrefStore<E extends string>(
  spec: PrefStoreSpec<E>,
  env: PrefEnv<E>,
): PrefStore<E> {
  let pref = readStored(spec, env);
  const resolve = () => (pref === 'system' ? env.system() : pref);
  let effective = resolve();
  const effListeners: Listener[] = [];
  const prefListeners: Listener[] = [];
  env.apply(effective);

  const updateEffective = () => {
    const next = resolve();
    if (next === effective) return;
    effective = next;
    env.apply(next);
    for (const l of [...effListeners]) l();
  };
  env.watchSystem(() => {
    if (pref === 'system') updateEffective();
  });

  const add = (list: Listener[], l: Listener) => {
    list.push(l);
    return () => {
      const i = list.indexOf(l);
      if (i >= 0) list.splice(i, 1);
    };
  };

  return {
    pref: () => pref,
    effective: () => effective,
    setPref(p) {
      if (p === pref) return;
      pref = p;
      try {
        env.setItem(spec.key, p);
      } catch {
        // The choice then holds for this run only.
      }
      updateEffective();
      for (const l of [...prefListeners]) l();
    },
    force(p) {
      pref = p;
      updateEffective();
      for (const l of [...prefListeners]) l();
    },
    onEffective: (l) => add(effListeners, l),
    onPref: (l) => add(prefListeners, l),
  };
}

/** Storage access of the page, or a stand-in that always fails outside a browser. */
export function pageStorage(): Pick<PrefEnv<string>, 'getItem' | 'setItem' | 'removeItem'> {
  const s = () => {
    if (typeof localStorage === 'undefined') throw new Error('no local storage');
    return localStorage;
  };
  return {
    getItem: (k) => s().getItem(k),
    setItem: (k, v) => s().setItem(k, v),
    removeItem: (k) => s().removeItem(k),
  };
}

/** Sets an attribute of the html element when there is a page. */
export function setRootAttr(name: string, value: string): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute(name, value);
}
