// Message lookup over a table and placeholder filling; pure, so both are easy to test.

export type Params = Record<string, unknown>;

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** The text at a dotted key, or undefined when the walk does not end on a text. */
export function lookup(table: unknown, key: string): string | undefined {
  let cur: unknown = table;
  for (const part of key.split('.')) {
    if (cur === null || typeof cur !== 'object' || !own(cur, part)) return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return typeof cur === 'string' ? cur : undefined;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Fills "{name}" placeholders in one pass. The replacer is a function, so a "{x}" or "$&"
 * inside a filled-in value is never expanded again; unknown names stay as written.
 */
export function fill(text: string, params: Params): string {
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    own(params, name) ? String(params[name]) : whole,
  );
}

/** The placeholder names a text uses, in order of first appearance. */
export function placeholders(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(PLACEHOLDER)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}
