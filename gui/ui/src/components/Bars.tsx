// The error strip and the success-notice strip that pages put under their toolbar.

export function ErrorBar({ text }: { text: string | null | undefined }) {
  return text ? <div className="error">{text}</div> : null;
}

export function NoticeBar({ text }: { text: string | null | undefined }) {
  return text ? <div className="notice">{text}</div> : null;
}
