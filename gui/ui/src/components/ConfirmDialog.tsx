// The shared confirmation dialog: title, message, cancel and a confirm button.
import { useI18n } from '../i18n';
import { visibleText } from '../visibleText';

export function ConfirmDialog(props: {
  title: string;
  message: string;
  confirmLabel: string;
  danger?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useI18n();
  return (
    <div className="modal-mask" onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()}>
      <div className="modal" role="dialog" aria-modal="true">
        <h3>{visibleText(props.title)}</h3>
        {/* The message may name a folder. */}
        <div className="modal-hint">{visibleText(props.message)}</div>
        <div className="modal-actions">
          <span className="modal-spacer" />
          {/* The focus starts on the safe choice: Enter never confirms by accident. */}
          <button type="button" className="ghost" onClick={props.onCancel} autoFocus>
            {t('common.cancel')}
          </button>
          <button type="button" className={props.danger ? 'primary danger-confirm' : 'primary'} onClick={props.onConfirm}>
            {props.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
