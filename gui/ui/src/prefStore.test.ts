import { describe, expect, it } from 'vitest';
import { createPrefStore, type PrefEnv } from './prefStore';

type T = 'dark' | 'light';

function fakeEnv(stored: Record<string, string>, system: T = 'light') {
  const env = {
    data: { ...stored },
    sys: system,
    applied: [] as T[],
    fire: () => {},
    failWrites: false,
    getItem: (k: string) => env.data[k] ?? null,
    setItem: (k: string, v: string) => {
      if (env.failWrites) throw new Error('full');
      env.data[k] = v;
    },
    removeItem: (k: string) => {
      delete env.data[k];
    },
    system: () => env.sys,
    watchSystem: (cb: () => void) => {
      env.fire = cb;
    },
    apply: (v: T) => {
      env.applied.push(v);
    },
  };
  return env;
}

const spec = { key: 'tarnwick-theme', formerKey: 'ombrel-theme', choices: ['light', 'dark'] as const };
const make = (env: PrefEnv<T>) => createPrefStore<T>({ ...spec, choices: [...spec.choices] }, env);

describe('stored preference', () => {
  it('moves the former key to the new one', () => {
    const env = fakeEnv({ 'ombrel-theme': 'dark' });
    const s = make(env);
    expect(s.pref()).toBe('dark');
    expect(env.data).toEqual({ 'tarnwick-theme': 'dark' });
    expect(env.applied).toEqual(['dark']);
  });

  it('leaves the former key alone when the new one holds a value', () => {
    const env = fakeEnv({ 'tarnwick-theme': 'light', 'ombrel-theme': 'dark' });
    expect(make(env).pref()).toBe('light');
    expect(env.data['ombrel-theme']).toBe('dark');
  });

  it.each([['fr'], [''], ['Dark']])('reads %j as system', (v) => {
    expect(make(fakeEnv({ 'tarnwick-theme': v })).pref()).toBe('system');
  });

  it('reads failing storage as system', () => {
    const env = fakeEnv({});
    env.getItem = () => {
      throw new Error('denied');
    };
    expect(make(env).pref()).toBe('system');
  });
});

describe('changes', () => {
  it('follows the system only while the preference is system', () => {
    const env = fakeEnv({}, 'light');
    const s = make(env);
    let told = 0;
    s.onEffective(() => told++);
    env.sys = 'dark';
    env.fire();
    expect([s.effective(), told]).toEqual(['dark', 1]);
    s.setPref('light');
    env.sys = 'light';
    env.fire();
    env.sys = 'dark';
    env.fire();
    expect([s.effective(), told]).toEqual(['light', 2]);
  });

  it('keeps a choice for the run when storage cannot be written', () => {
    const env = fakeEnv({});
    env.failWrites = true;
    const s = make(env);
    s.setPref('dark');
    expect([s.pref(), s.effective()]).toEqual(['dark', 'dark']);
  });

  it('tells preference listeners on every set, effective ones only on a change', () => {
    const env = fakeEnv({}, 'dark');
    const s = make(env);
    const log: string[] = [];
    s.onEffective(() => log.push('eff'));
    s.onPref(() => log.push('pref'));
    s.setPref('dark');
    s.setPref('dark');
    s.setPref('light');
    expect(log).toEqual(['pref', 'eff', 'pref']);
  });

  it('forces a theme without storing it', () => {
    const env = fakeEnv({ 'tarnwick-theme': 'light' });
    const s = make(env);
    s.force('dark');
    expect([s.pref(), s.effective(), env.data['tarnwick-theme']]).toEqual(['dark', 'dark', 'light']);
  });
});
