// Numbered requests: a reply counts only while no newer request has started. And the
// alive flag of a component, for one-off reads started when it is first shown.
import { useEffect, useRef } from 'react';

export interface RequestCounter {
  next(): number;
  isCurrent(n: number): boolean;
}

/** One counter per component, the same object on every render. */
export function useRequestCounter(): RequestCounter {
  const ref = useRef<RequestCounter | null>(null);
  if (ref.current === null) {
    let counter = 0;
    ref.current = { next: () => ++counter, isCurrent: (n) => n === counter };
  }
  return ref.current;
}

/** A flag that is false once the component has gone away. */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
