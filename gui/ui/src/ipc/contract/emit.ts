// The TypeScript form of the command contract: one declaration per named type and the
// map of every command's arguments and reply, written into commands.gen.ts.
import { fieldOf, type Contract, type TypeSpec } from './spec';

export const GENERATED_HEADER =
  '// Made from gui/contract/commands.json by `npm run contract`; do not edit.\n' +
  '// The records the native side sends, and every command with its arguments and reply.\n';

function fields(object: Record<string, TypeSpec>): string[] {
  return Object.entries(object).map(([key, type]) => {
    const { name, optional } = fieldOf(key);
    return `${name}${optional ? '?' : ''}: ${typeText(type)}`;
  });
}

function typeText(type: TypeSpec): string {
  if (typeof type === 'string') return type;
  if ('array' in type) {
    const item = typeText(type.array);
    return /[ |]/.test(item) ? `(${item})[]` : `${item}[]`;
  }
  if ('union' in type) return type.union.map(typeText).join(' | ');
  if ('enum' in type) return type.enum.map((v) => `'${v}'`).join(' | ');
  const inline = fields(type.object);
  return inline.length === 0 ? 'Record<string, never>' : `{ ${inline.join('; ')} }`;
}

function declaration(name: string, type: TypeSpec): string {
  if (typeof type !== 'string' && 'object' in type) {
    return `export interface ${name} {\n${fields(type.object)
      .map((f) => `  ${f};\n`)
      .join('')}}\n`;
  }
  return `export type ${name} = ${typeText(type)};\n`;
}

/** The text of commands.gen.ts for `contract`. */
export function emitContract(contract: Contract): string {
  const parts = [GENERATED_HEADER];
  for (const [name, type] of Object.entries(contract.types)) parts.push(declaration(name, type));
  const commands = Object.entries(contract.commands).map(
    ([name, spec]) => `  ${name}: { args: ${typeText({ object: spec.args })}; reply: ${typeText(spec.reply)} };`,
  );
  parts.push(`export interface Commands {\n${commands.join('\n')}\n}\n`);
  parts.push(
    'export type CommandName = keyof Commands;\n' +
      "export type CommandArgs<C extends CommandName> = Commands[C]['args'];\n" +
      "export type CommandReply<C extends CommandName> = Commands[C]['reply'];\n",
  );
  return parts.join('\n');
}
