// The resizable, collapsible version list column: width, splitter drag, the toggle that
// shows itself only when the pointer comes near the column's edge. Only collapsing and
// expanding slide; a drag or a reset moves the column's edge at once, so the splitter
// stays under the pointer that holds it.
import { useCallback, useEffect, useRef, useState, type PointerEvent, type RefObject } from 'react';

export const LIST_WIDTH = 420;
const MIN_W = 320;
const MAX_W = 640;
const SPLITTER = 6;
const GLYPH_DELAY_MS = 300;

export const clampWidth = (w: number) => Math.min(MAX_W, Math.max(MIN_W, w));

export function useListGeometry(body: RefObject<HTMLDivElement | null>) {
  const [width, setWidth] = useState(LIST_WIDTH);
  const [collapsed, setCollapsed] = useState(false);
  const [glyphCollapsed, setGlyphCollapsed] = useState(false);
  // Set by the toggle together with the flip, so the slide runs from the first frame.
  const [sliding, setSliding] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [near, setNear] = useState(false);
  const pointer = useRef<{ x: number; y: number } | null>(null);
  const geo = useRef({ width, collapsed, dragging });
  geo.current = { width, collapsed, dragging };

  const recompute = useCallback(() => {
    const p = pointer.current;
    const el = body.current;
    if (!p || !el) return setNear(false);
    const r = el.getBoundingClientRect();
    const g = geo.current;
    if (g.dragging || p.y < r.top || p.y > r.bottom) return setNear(false);
    if (g.collapsed) return setNear(p.x - r.left <= 24);
    const edge = r.left + g.width + SPLITTER;
    setNear(p.x >= edge - 8 && p.x <= edge + 24);
  }, [body]);

  useEffect(() => {
    const move = (e: globalThis.PointerEvent) => {
      pointer.current = { x: e.clientX, y: e.clientY };
      recompute();
    };
    const clear = () => {
      pointer.current = null;
      setNear(false);
    };
    document.addEventListener('pointermove', move);
    document.documentElement.addEventListener('pointerleave', clear);
    window.addEventListener('blur', clear);
    return () => {
      document.removeEventListener('pointermove', move);
      document.documentElement.removeEventListener('pointerleave', clear);
      window.removeEventListener('blur', clear);
    };
  }, [recompute]);

  // After every redraw the column may have moved under a still pointer.
  useEffect(recompute);

  useEffect(() => {
    // The slide has ended (it takes 0.25 s) by the time the glyph follows.
    const timer = setTimeout(() => {
      setGlyphCollapsed(collapsed);
      setSliding(false);
    }, GLYPH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [collapsed]);

  const splitterHandlers = {
    onPointerDown: (e: PointerEvent<HTMLDivElement>) => {
      e.currentTarget.setPointerCapture(e.pointerId);
      setDragging(true);
    },
    onPointerMove: (e: PointerEvent<HTMLDivElement>) => {
      if (!geo.current.dragging || !body.current) return;
      setWidth(clampWidth(e.clientX - body.current.getBoundingClientRect().left));
    },
    onPointerUp: () => setDragging(false),
    onPointerCancel: () => setDragging(false),
    onDoubleClick: () => setWidth(LIST_WIDTH),
  };

  return {
    width,
    collapsed,
    glyphCollapsed,
    dragging,
    near,
    sliding,
    toggle: () => {
      setSliding(true);
      setCollapsed((c) => !c);
    },
    splitterHandlers,
    toggleLeft: collapsed ? 0 : width + SPLITTER - 2,
  };
}
