// Turns a command's failure value into one display text in the current language.
import { tryT } from '../i18n';
import { fill, placeholders } from '../i18n/lookup';

// Keyed texts whose placeholders the error object does not carry: their values are taken
// back out of the native Chinese message, which has a fixed form.
const MESSAGE_FORMS: Record<string, RegExp> = {
  'err.cliExec': /^执行 (?<path>[\s\S]*?) (?<arg>\S+) 失败: (?<reason>[\s\S]*)$/,
  'err.locateHistory': /^无法定位 (?<path>[\s\S]*?) 的历史: (?<reason>[\s\S]*)$/,
};

function keyedText(key: string, msg: string): string | undefined {
  const text = tryT(key);
  if (text === undefined) return undefined;
  const names = placeholders(text);
  if (names.length === 0) return text;
  const params: Record<string, string> = { msg };
  const groups = MESSAGE_FORMS[key]?.exec(msg)?.groups;
  if (groups) Object.assign(params, groups);
  // A text whose placeholders cannot all be filled would show braces: the message is better.
  if (!names.every((n) => n in params)) return msg;
  return fill(text, params);
}

export function displayTextOf(value: unknown): string {
  if (value !== null && typeof value === 'object' && 'msg' in value) {
    const { key, msg } = value as { key?: unknown; msg: unknown };
    const msgText = typeof msg === 'string' ? msg : String(msg);
    if (typeof key === 'string' && key !== '') {
      const text = keyedText(key, msgText);
      if (text !== undefined) return text;
    }
    return msgText;
  }
  if (value instanceof Error) return value.message;
  return String(value);
}
