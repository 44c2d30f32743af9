// The text shown after a watch folder was added.
import { t } from '../../i18n';
import type { WatchAddReport } from '../../types';

export function watchReportText(dir: string, r: WatchAddReport): string {
  let text: string;
  if (!r.added) text = t('settings.watchRescanReport', { dir, reg: r.registered });
  else if (r.registered > 0) text = t('settings.watchAddedReport', { dir, reg: r.registered, rec: r.recorded });
  else text = t('settings.watchAddedEmpty', { dir });
  if (r.errors > 0) text += ' ' + t('settings.watchErrorsSuffix', { n: r.errors });
  return text;
}
