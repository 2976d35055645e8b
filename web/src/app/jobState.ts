// Whether a scan runs, for the jobs that must not run beside one (the refresh). The Scan tab
// sets it while its busy overlay shows.
import { create } from 'zustand';

interface JobState {
  scanning: boolean;
  setScanning: (scanning: boolean) => void;
}

export const useJobState = create<JobState>()((set) => ({
  scanning: false,
  setScanning: (scanning) => set({ scanning }),
}));
