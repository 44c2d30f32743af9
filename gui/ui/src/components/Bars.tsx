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
 * A page's error and notice bars, directly under its toolbar. They are drawn over the top
 * edge of what follows and take no room of their own, so that their coming and going never
 * moves a row under the pointer.
 */
export function PageBars({ error, notice }: { error: string | null; notice?: string | null }) {
  if (!error && !notice) return null;
  return (
    <div className="page-bars">
      <div className="page-bars-over">
        <ErrorBar text={error} />
        <NoticeBar text={notice} />
      </div>
    </div>
  );
}
