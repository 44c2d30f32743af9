import { describe, expect, it } from 'vitest';
import { fileLayerKey, initialNav, navigate, startRouteOf, type NavAction, type NavState } from './navigation';

const run = (s: NavState, ...actions: NavAction[]) => actions.reduce(navigate, s);

describe('start route', () => {
  it.each([
    [{ file: 'h/a.md', compare: null }, { kind: 'file', key: 'h/a.md' }],
    [{ file: null, compare: { kind: 'file', left: '/a', right: '/b' } }, { kind: 'compareFiles', leftPath: '/a', rightPath: '/b' }],
    [{ file: null, compare: { kind: 'dir', left: '/a', right: '/b' } }, { kind: 'home' }],
    [{ file: null, compare: null }, { kind: 'home' }],
  ])('%j', (launch, want) => {
    expect(startRouteOf(launch)).toEqual(want);
  });
});

describe('navigation', () => {
  const file = { kind: 'file', key: 'h/a.md' } as const;

  it('returns from settings to the file view, also through about and the gear', () => {
    const s = run(initialNav(file), { type: 'openSettings' }, { type: 'openAbout' }, { type: 'openSettings' });
    expect(s.route).toEqual({ kind: 'settings' });
    expect(s.aboutReturn).toBeNull();
    expect(fileLayerKey(s)).toBe('h/a.md');
    expect(run(s, { type: 'backFromSettings' }).route).toEqual(file);
  });

  it('keeps the file view mounted behind home after leaving settings by a tab', () => {
    const s = run(initialNav(file), { type: 'openSettings' }, { type: 'homeTab', tab: 'compare' });
    expect([s.route.kind, s.homeTab, fileLayerKey(s)]).toEqual(['home', 'compare', 'h/a.md']);
  });

  it('opening a file from home shows the back button from then on', () => {
    const s = run(initialNav(file), { type: 'home' }, { type: 'openFile', key: 'h/b.md' });
    expect([s.launchedWithFile, fileLayerKey(s)]).toEqual([false, 'h/b.md']);
  });

  it('goes back from about to settings when it was opened there', () => {
    const s = run(initialNav({ kind: 'home' }), { type: 'openSettings' }, { type: 'openAbout' }, { type: 'backFromAbout' });
    expect(s.route).toEqual({ kind: 'settings' });
    expect(run(s, { type: 'backFromSettings' }).route).toEqual({ kind: 'home' });
  });

  it('ignores the gear on the settings page', () => {
    const s = run(initialNav(file), { type: 'openSettings' });
    expect(navigate(s, { type: 'openSettings' })).toBe(s);
  });
});
