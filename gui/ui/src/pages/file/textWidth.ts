// Text widths for columns that line up across rows drawn one by one.

/** The width in whole pixels of the widest of `texts`, in the font `probe` is drawn with. */
export function widestText(texts: readonly string[], probe: HTMLElement): number {
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return 0;
  const s = getComputedStyle(probe);
  ctx.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
  let widest = 0;
  for (const text of texts) widest = Math.max(widest, ctx.measureText(text).width);
  // Drawn text may round up a pixel where the measure did not.
  return Math.ceil(widest) + 1;
}
