// SPDX-License-Identifier: Apache-2.0
// Loading for a component: what it reads when it mounts (and again when a member of `deps`
// changes) reaches it only while it is still there and `deps` are still the same; a late answer
// is dropped. The signal given with the value aborts at that moment too, for what the component
// starts in its turn. useToolData is the stored record's case, the one most components need.
import { useEffect, type DependencyList } from 'react';

import { loadToolData, type ToolData } from './toolData';

// `load` null: nothing to load for these deps.
export function useLoaded<T>(
  load: (() => Promise<T>) | null,
  onLoad: (value: T, signal: AbortSignal) => void,
  deps: DependencyList,
): void {
  useEffect(() => {
    if (load === null) return;
    const turn = new AbortController();
    void load().then((value) => {
      if (!turn.signal.aborted) onLoad(value, turn.signal);
    });
    return () => turn.abort();
    // The deps are the caller's: `load` and `onLoad` are read as they are when the deps change.
  }, deps);
}

// `onRead` null: no read for these deps.
export function useToolData(
  onRead: ((data: ToolData, signal: AbortSignal) => void) | null,
  deps: DependencyList = [],
): void {
  useLoaded(onRead === null ? null : loadToolData, (data, signal) => onRead?.(data, signal), deps);
}
