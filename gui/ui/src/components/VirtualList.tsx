// A scrolling list that draws only the rows in view (plus a margin), so lists of many
// thousands of rows stay cheap to filter and smooth to scroll. Row heights are known up
// front; `height(i)` includes the gap below the row.
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';

const OVERSCAN_PX = 400;

export function VirtualList(props: {
  count: number;
  height: (i: number) => number;
  render: (i: number) => ReactNode;
  rowKey: (i: number) => string;
  className?: string;
  padTop?: number;
  padBottom?: number;
}) {
  const { count, height, padTop = 0, padBottom = 0 } = props;
  const ref = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });

  const offsets = useMemo(() => {
    const o = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) o[i + 1] = o[i] + height(i);
    return o;
  }, [count, height]);

  useLayoutEffect(() => {
    const el = ref.current!;
    const update = () => setView({ top: el.scrollTop, height: el.clientHeight });
    update();
    el.addEventListener('scroll', update, { passive: true });
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro.disconnect();
    };
  }, []);

  const first = Math.max(0, upperBound(offsets, view.top - padTop - OVERSCAN_PX) - 1);
  const last = Math.min(count, upperBound(offsets, view.top - padTop + view.height + OVERSCAN_PX));
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    rows.push(
      <div key={props.rowKey(i)} className="vrow" style={{ top: padTop + offsets[i] }}>
        {props.render(i)}
      </div>,
    );
  }
  return (
    <div ref={ref} className={'vlist ' + (props.className ?? '')}>
      <div className="vlist-space" style={{ height: padTop + offsets[count] + padBottom }}>
        {rows}
      </div>
    </div>
  );
}

/** The first index whose offset exceeds the value. */
function upperBound(a: Float64Array, value: number): number {
  let lo = 0;
  let hi = a.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (a[mid] <= value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
