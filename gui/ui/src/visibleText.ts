// Names and paths as the page shows them. A bidirectional control in a name reorders what
// follows it on screen ("invoice", U+202E, "gpj.md" reads "invoicedm.jpg"), so each one is
// spelled out as the terminal spells it: the text of its UTF-8 bytes, "\xe2\x80\xae".

/** The embedding, override and isolate controls U+202A-U+202E and U+2066-U+2069. */
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

const encoder = new TextEncoder();

const bytesText = (c: string) =>
  Array.from(encoder.encode(c), (b) => '\\x' + b.toString(16).padStart(2, '0')).join('');

/** `text` with every bidirectional control shown as the text of its bytes. */
export function visibleText(text: string): string {
  return text.replace(BIDI_CONTROLS, bytesText);
}
