import { describe, expect, it } from 'vitest';
import type { UpdateInfo } from '../../types';
import type { UpdateState } from '../../update/updateStore';
import { upgradeOffered } from '../../update/updateStore';
import { megabytes, percentOf } from './AboutPage';

const check = (over: Partial<UpdateInfo> = {}): UpdateInfo => ({
  status: 'available',
  current: '2.0.1',
  latest: '2.1.0',
  source: 'vantrel',
  downloadUrl: 'https://x.example.com/tarnwick-setup-2.1.0.exe',
  sha256: 'ab'.repeat(32),
  installedForm: true,
  ...over,
});
const state = (c: UpdateInfo | null): UpdateState => ({
  checking: false,
  check: c,
  phase: 'idle',
  received: 0,
  total: null,
  error: null,
  seen: false,
});

describe('about page figures', () => {
  it.each([
    [1572864, '1.5'],
    [0, '0.0'],
    [27474329, '26.2'],
  ])('%i bytes are %s MB', (bytes, mb) => {
    expect(megabytes(bytes)).toBe(mb);
  });

  it.each([
    [50, 100, 50],
    [150, 100, 100],
    [5, null, null],
    [5, 0, null],
  ])('received %i of %j is %j percent', (received, total, want) => {
    expect(percentOf({ received, total })).toBe(want);
  });

  it.each([
    [check(), true],
    [check({ sha256: null }), false],
    [check({ sha256: '' }), false],
    [check({ downloadUrl: null }), false],
    [check({ installedForm: false }), false],
    [check({ status: 'upToDate' }), false],
  ])('offers the one-click upgrade for %j: %s', (c, want) => {
    expect(upgradeOffered(state(c))).toBe(want);
  });
});
