// The compare card of the home view: choose two files, then open the compare view.
import { useState } from 'react';
import { fileNameOf } from '../../fmt';
import { useI18n, type MessageKey } from '../../i18n';
import { pickFile } from '../../ipc';
import { visibleText } from '../../visibleText';

export function ComparePicker({ onOpenFiles }: { onOpenFiles: (left: string, right: string) => void }) {
  const { t } = useI18n();
  const [left, setLeft] = useState<string | null>(null);
  const [right, setRight] = useState<string | null>(null);

  const row = (label: MessageKey, path: string | null, set: (p: string) => void) => (
    <div className="home-row">
      <button
        type="button"
        className="ghost"
        onClick={() =>
          pickFile().then(
            (p) => p && set(p),
            () => {},
          )
        }
      >
        {t(label)}
      </button>
      <span className="path" title={visibleText(path ?? '')}>
        {path ? visibleText(fileNameOf(path)) : t('compare.notPicked')}
      </span>
    </div>
  );

  return (
    <div className="content cmp-home">
      <div className="home-grid">
        <div className="home-card">
          <h2>{t('compare.fileTitle')}</h2>
          <div className="home-hint">{t('compare.fileHint')}</div>
          {row('compare.pickLeftFile', left, setLeft)}
          {row('compare.pickRightFile', right, setRight)}
          <div className="home-actions">
            <button
              type="button"
              className="primary"
              disabled={!left || !right}
              onClick={() => left && right && onOpenFiles(left, right)}
            >
              {t('compare.start')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
