// Whether a scan runs, for the jobs that must not run beside one (the refresh), and how far it
// has come. The Scan tab sets both while its busy overlay shows; the progress is kept here rather
// than in the tab so that a message redraws the progress text alone, not the whole tab.
import { create } from 'zustand';

interface JobState {
  scanning: boolean;
  setScanning: (scanning: boolean) => void;
  // "0%" to "100%"
  progress: string;
  setProgress: (progress: string) => void;
}

export const useJobState = create<JobState>()((set) => ({
  scanning: false,
  setScanning: (scanning) => set({ scanning }),
  progress: '0%',
  setProgress: (progress) => set({ progress }),
}));
