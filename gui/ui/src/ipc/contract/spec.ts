// The command contract's file (gui/contract/commands.json) as data: its small type
// language, the named types and every command's arguments and reply.

/** "string", "number", "boolean", "null", a named type, or a composite. */
export type TypeSpec =
  | string
  | { array: TypeSpec }
  | { object: Record<string, TypeSpec> }
  | { union: TypeSpec[] }
  | { enum: string[] };

export interface CommandSpec {
  /** Field names ending in "?" may be absent. */
  args: Record<string, TypeSpec>;
  reply: TypeSpec;
}

export interface Contract {
  types: Record<string, TypeSpec>;
  commands: Record<string, CommandSpec>;
}

/** A field's name and whether it may be absent ("name?"). */
export function fieldOf(key: string): { name: string; optional: boolean } {
  return key.endsWith('?') ? { name: key.slice(0, -1), optional: true } : { name: key, optional: false };
}
