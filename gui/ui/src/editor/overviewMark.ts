// The colour of the comparison's overview marks: a palette colour at 70%.

/** The palette colour `property` at 70% as #rrggbbaa, read from the root element's style. */
export function overviewMark(property: string, root: Element = document.documentElement): string {
  return withAlpha(getComputedStyle(root).getPropertyValue(property).trim(), 0.7);
}

/** A #rgb or #rrggbb colour with the opacity `alpha` (0..1) as #rrggbbaa. */
export function withAlpha(hex: string, alpha: number): string {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(hex);
  if (!m) throw new Error(`not a palette colour: ${hex}`);
  const rgb = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
  return '#' + rgb.toLowerCase() + Math.round(alpha * 255).toString(16).padStart(2, '0');
}
