// SPDX-License-Identifier: Apache-2.0
// The size of an element's content box, followed with a ResizeObserver (the virtual table needs
// its scroll area in pixels).
import { useLayoutEffect, useState, type RefObject } from 'react';

export interface AreaSize {
  width: number;
  height: number;
}

export function useAreaSize(ref: RefObject<HTMLElement | null>, fallback: AreaSize): AreaSize {
  const [size, setSize] = useState<AreaSize>(fallback);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const take = (width: number, height: number) => {
      // An element that is not laid out (no window yet, or a test without layout) keeps the fallback.
      if (width <= 0 || height <= 0) return;
      setSize((current) => (current.width === width && current.height === height ? current : { width, height }));
    };
    take(element.clientWidth, element.clientHeight);
    const observer = new ResizeObserver(([entry]) => take(Math.floor(entry.contentRect.width), Math.floor(entry.contentRect.height)));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}
