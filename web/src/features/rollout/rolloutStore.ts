// SPDX-License-Identifier: Apache-2.0
// The rollout the page watches and the history of the last ones: what the Upgrade tab and the
// table's Status column show. The socket lives in rolloutSession.ts.
import { create } from 'zustand';

import type { RolloutView } from './rolloutView';

interface RolloutStore {
  view: RolloutView | undefined;
  history: RolloutView[];
  setView: (view: RolloutView | undefined) => void;
  setHistory: (history: RolloutView[]) => void;
}

export const useRolloutStore = create<RolloutStore>()((set) => ({
  view: undefined,
  history: [],
  setView: (view) => set({ view }),
  setHistory: (history) => set({ history }),
}));
