// The message shown after a watch folder was added: one line of counts (a failed
// recording is only counted, as the next scan retries it), and each name that can never
// be recorded, with the reason, since nothing retries those.
import { t } from '../../i18n';
import type { WatchAddReport } from '../../types';

export interface WatchMessage {
  text: string;
  /** One line per name that can never be recorded: its path and the reason. */
  refused: string[];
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
    refused: r.refused.map((f) => t('settings.watchFailure', { path: f.path, reason: f.reason })),
  };
}
