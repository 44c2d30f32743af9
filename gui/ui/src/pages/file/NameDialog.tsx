// The dialog that names a version, or clears its name.
import { useState, type KeyboardEvent } from 'react';
import { useI18n } from '../../i18n';
import type { VersionRow } from '../../types';

const MAX_INPUT = 120;
const MAX_NAME_CODE_POINTS = 60;

/** The trimmed name, whether it may be saved, and whether it differs from the current one. */
export function nameCandidate(input: string, current: string | null) {
  const candidate = input.trim();
  const valid = !/[|\n\r]/.test(candidate) && [...candidate].length <= MAX_NAME_CODE_POINTS;
  return { candidate, valid, changed: candidate !== (current ?? '') };
}

export function NameDialog(props: { v: VersionRow; onCancel: () => void; onSave: (name: string | null) => void }) {
  const { t } = useI18n();
  const [input, setInput] = useState(props.v.name ?? '');
  const { candidate, valid, changed } = nameCandidate(input, props.v.name);
  const save = () => props.onSave(candidate === '' ? null : candidate);

  const onKey = (e: KeyboardEvent) => {
    // An input method uses Enter to accept its composition; that Enter is not ours.
    if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.keyCode === 229) return;
    e.preventDefault();
    if (valid && changed) save();
  };

  return (
    <div className="modal-mask" onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()}>
      <div className="modal" role="dialog" aria-modal="true">
        <h3>{t('dialog.nameTitle', { seq: props.v.seq })}</h3>
        <div className="modal-hint">{t('dialog.nameHint')}</div>
        <input
          className="modal-input"
          autoFocus
          value={input}
          maxLength={MAX_INPUT}
          placeholder={t('dialog.namePlaceholder')}
          onChange={(e) => setInput(e.target.value)}
          onKeyDown={onKey}
        />
        {!valid && <div className="modal-error">{t('dialog.nameInvalid')}</div>}
        <div className="modal-actions">
          {props.v.name !== null && (
            <button type="button" className="ghost danger" onClick={() => props.onSave(null)}>
              {t('dialog.clearName')}
            </button>
          )}
          <span className="modal-spacer" />
          <button type="button" className="ghost" onClick={props.onCancel}>
            {t('common.cancel')}
          </button>
          <button
            type="button"
            className="primary"
            disabled={!valid || !changed}
            title={!changed ? t('dialog.nameUnchanged') : !valid ? t('dialog.nameInvalid') : undefined}
            onClick={save}
          >
            {t('common.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
