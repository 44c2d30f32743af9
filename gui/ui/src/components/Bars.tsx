// The error strip and the success-notice strip. Texts may name documents and folders,
// so they are shown with their bidirectional controls spelled out.
import { visibleText } from '../visibleText';

export function ErrorBar({ text }: { text: string | null | undefined }) {
  return text ? <div className="error">{visibleText(text)}</div> : null;
}

export function NoticeBar({ text }: { text: string | null | undefined }) {
  return text ? <div className="notice">{visibleText(text)}</div> : null;
}

/**
 * A page's error and notice bars, between its toolbar and its content: the content moves
 * down while one stands, so neither is ever drawn over a row or a control.
 */
export function PageBars({ error, notice }: { error: string | null; notice?: string | null }) {
  if (!error && !notice) return null;
  return (
    <div className="page-bars">
      <ErrorBar text={error} />
      <NoticeBar text={notice} />
    </div>
  );
}
