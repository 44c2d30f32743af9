// Whether a value has the shape a contract type describes, for the tests that hold the
// preview mock to the contract.
import { fieldOf, type Contract, type TypeSpec } from './spec';

/** Nothing when `value` has the shape of `type`; else where and how it differs. An object has exactly its fields. */
export function mismatch(contract: Contract, value: unknown, type: TypeSpec, where = 'reply'): string | null {
  const differs = (how: string) => `${where}: ${how} in ${JSON.stringify(value)}`;
  if (typeof type === 'string') {
    switch (type) {
      case 'string':
      case 'number':
      case 'boolean':
        return typeof value === type ? null : differs(`not a ${type}`);
      case 'null':
        return value === null ? null : differs('not null');
      default:
        return type in contract.types ? mismatch(contract, value, contract.types[type], where) : differs(`unknown type ${type}`);
    }
  }
  if ('array' in type) {
    if (!Array.isArray(value)) return differs('not an array');
    for (let i = 0; i < value.length; i++) {
      const m = mismatch(contract, value[i], type.array, `${where}[${i}]`);
      if (m) return m;
    }
    return null;
  }
  if ('union' in type) {
    return type.union.some((t) => mismatch(contract, value, t, where) === null) ? null : differs('none of the union');
  }
  if ('enum' in type) return type.enum.includes(value as string) ? null : differs('none of the enum');
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return differs('not an object');
  const record = value as Record<string, unknown>;
  const known = new Set<string>();
  for (const [key, fieldType] of Object.entries(type.object)) {
    const { name, optional } = fieldOf(key);
    known.add(name);
    if (!(name in record)) {
      if (optional) continue;
      return differs(`missing ${name}`);
    }
    const m = mismatch(contract, record[name], fieldType, `${where}.${name}`);
    if (m) return m;
  }
  const extra = Object.keys(record).find((k) => !known.has(k));
  return extra === undefined ? null : differs(`unexpected field ${extra}`);
}
