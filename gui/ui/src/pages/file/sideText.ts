// Loading the text of one slot item, with the tooltip that describes it.
import { absTime, srcLabel } from '../../fmt';
import { t } from '../../i18n';
import { diskText, versionText } from '../../ipc';
import type { VersionRow } from '../../types';
import { visibleText } from '../../visibleText';
import type { SlotItem } from './timelineModel';

export async function loadItemText(key: string, item: SlotItem): Promise<string> {
  if (item.kind === 'disk') {
    const text = await diskText(key);
    if (text === null) throw t('common.diskGoneError');
    return text;
  }
  return versionText(key, item.uuid);
}

/** "v3 · 2024-03-07 09:05 · Manual save · “name”", or the uuid of a version not listed. */
export function itemTooltip(item: SlotItem, versions: VersionRow[]): string {
  if (item.kind === 'disk') return t('common.diskLabel');
  const v = versions.find((x) => x.uuid === item.uuid);
  if (!v) return item.uuid;
  let s = `v${v.seq} · ${absTime(v.epoch)} · ${srcLabel(v.src)}`;
  if (v.name !== null) s += ' · ' + t('ver.namedBadge', { name: visibleText(v.name) });
  return s;
}
