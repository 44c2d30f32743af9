import { describe, expect, it } from 'vitest';
import contractFile from '../../../../contract/commands.json';
import facadeSource from '../index.ts?raw';
import generated from './commands.gen.ts?raw';
import { emitContract } from './emit';
import { mismatch } from './shape';
import type { Contract } from './spec';

const contract = contractFile as unknown as Contract;
const env = (globalThis as { process?: { env: Record<string, string | undefined> } }).process?.env ?? {};

describe('command contract', () => {
  it('gives the front-end its types and command map (npm run contract rewrites them)', async () => {
    const expected = emitContract(contract);
    if (env.TARNWICK_CONTRACT_WRITE === '1' && generated !== expected) {
      const fsModule = 'node:fs';
      const fs = (await import(/* @vite-ignore */ fsModule)) as { writeFileSync(p: URL, t: string): void };
      fs.writeFileSync(new URL('./commands.gen.ts', import.meta.url), expected);
      return;
    }
    expect(generated).toBe(expected);
  });

  it('is called by the facade for every command and no other', () => {
    const called = [...facadeSource.matchAll(/call\('([a-z_]+)'/g)].map((m) => m[1]).sort();
    expect(called).toEqual(Object.keys(contract.commands).sort());
  });

  it.each([
    [[{ key: 'k', versions: 2 }], 'reply[0]: missing name'],
    [[{ key: 'k', name: 'n', lastEpoch: 1, versionz: 2, deleted: false }], 'reply[0]: missing versions'],
    [[{ key: 'k', name: 'n', lastEpoch: 1, versions: 2, deleted: false, extra: 1 }], 'reply[0]: unexpected field extra'],
    [[{ key: 'k', name: null, lastEpoch: 1, versions: 2, deleted: false }], 'reply[0].name: not a string'],
  ])('tells a reply from another shape: %j', (value, found) => {
    expect(mismatch(contract, value, { array: 'FileRow' })).toContain(found);
  });
});
