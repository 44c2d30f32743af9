// Relative and absolute times of Unix seconds, the label of a recording source and the
// folder display of a repository key.
import { t, tryT } from './i18n';

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad2 = (n: number) => String(n).padStart(2, '0');
const hhmm = (d: Date) => `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;

/** "just now", minutes, today's clock time, yesterday, a day of this year, or a full date. */
export function relTime(epoch: number, now: number = Date.now()): string {
  const d = Math.floor(now / 1000) - epoch;
  if (d < 60) return t('fmt.justNow');
  if (d < 3600) return t('fmt.minAgo', { n: Math.floor(d / 60) });
  const at = new Date(epoch * 1000);
  const today = new Date(now);
  today.setHours(0, 0, 0, 0);
  if (at.getTime() >= today.getTime()) return hhmm(at);
  // The previous calendar day, not 24 hours back: a day with a clock change is 23 or 25 h.
  const yesterday = new Date(today);
  yesterday.setDate(yesterday.getDate() - 1);
  if (at.getTime() >= yesterday.getTime()) return t('fmt.yesterdayAt', { time: hhmm(at) });
  const params = {
    y: at.getFullYear(),
    m: at.getMonth() + 1,
    d: at.getDate(),
    mon: MONTHS[at.getMonth()],
  };
  return at.getFullYear() === today.getFullYear() ? t('fmt.md', params) : t('fmt.mdy', params);
}

/** Local "YYYY-MM-DD HH:MM". */
export function absTime(epoch: number): string {
  const at = new Date(epoch * 1000);
  return `${at.getFullYear()}-${pad2(at.getMonth() + 1)}-${pad2(at.getDate())} ${hhmm(at)}`;
}

/** The label of a recording source, or the source itself when it has none. */
export function srcLabel(source: string): string {
  const key = 'src.' + source.replace(/-([a-z])/g, (_, c: string) => c.toUpperCase());
  return tryT(key) ?? source;
}

/** The document path of a repository key: "/" and the key, the path a user knows. */
export function keyPath(key: string): string {
  return '/' + key;
}

/** The folder of a repository key as a Linux path with its trailing slash; "" without one. */
export function keyFolder(key: string): string {
  const i = key.lastIndexOf('/');
  return i < 0 ? '' : '/' + key.slice(0, i + 1);
}

/** The part of a key after its last "/", or the whole key. */
export function keyName(key: string): string {
  return key.slice(key.lastIndexOf('/') + 1);
}

/** The last non-empty part of a path split at "/" and "\", or the whole path. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[/\\]/).filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : path;
}
