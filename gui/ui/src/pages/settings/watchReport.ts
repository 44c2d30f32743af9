// The message shown after a watch folder was added: one line of counts, and
// each file that could not be recorded with the reason: first those a later
// scan retries, then the names that can never be recorded.
import { t } from '../../i18n';
import type { WatchAddReport } from '../../types';

export interface WatchMessage {
  text: string;
  /** One line per failed file: its path and the reason. */
  failures: string[];
}

export function watchReportText(dir: string, r: WatchAddReport): string {
  let text: string;
  if (!r.added) text = t('settings.watchRescanReport', { dir, reg: r.registered });
  else if (r.registered > 0) text = t('settings.watchAddedReport', { dir, reg: r.registered, rec: r.recorded });
  else text = t('settings.watchAddedEmpty', { dir });
  if (r.errors > 0) text += ' ' + t('settings.watchErrorsSuffix', { n: r.errors });
  if (r.refused.length > 0) text += ' ' + t('settings.watchRefusedSuffix', { n: r.refused.length });
  return text;
}

export function watchReportMessage(dir: string, r: WatchAddReport): WatchMessage {
  return {
    text: watchReportText(dir, r),
    failures: [...r.failures, ...r.refused].map((f) =>
      t('settings.watchFailure', { path: f.path, reason: f.reason }),
    ),
  };
}
