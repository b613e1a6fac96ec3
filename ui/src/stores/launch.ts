// The launch store: which region the Play dialog runs for, its run token, its phase, the six steps
// and the advice shown when something stops the run. The Play controller drives it; the dialog shows it.
import { defineStore } from 'pinia';
import type { Region } from '../bridge';
import { setPlayOpener } from './app';

export type PlayRegion = 'en' | 'vc';
export type StepId = 'update' | 'fivem' | 'mods' | 'server' | 'start' | 'join';
export type StepState = 'wait' | 'run' | 'ok' | 'warn' | 'fail';
export type LaunchPhase = 'idle' | 'checking' | 'starting' | 'handover' | 'done' | 'failed';
export type AdviceAction = 'retry' | 'update' | 'notes' | 'settings' | 'fivem' | 'support';

export interface Step {
  id: StepId;
  state: StepState;
  title: string;
  sub: string;
}

export interface Advice {
  tone: 'warn' | 'bad';
  text: string;
  actions: AdviceAction[];
}

export const STEP_IDS: readonly StepId[] = ['update', 'fivem', 'mods', 'server', 'start', 'join'];

const freshSteps = (): Step[] => STEP_IDS.map((id) => ({ id, state: 'wait', title: '', sub: '' }));

/** "bs" plays on the English server. */
export const playRegion = (region: Region): PlayRegion => (region === 'vc' ? 'vc' : 'en');

export const useLaunchStore = defineStore('launch', {
  state: () => ({
    region: null as PlayRegion | null,
    characterId: null as number | null,
    /** The run token: grows with every opening, so a late answer of an older run is recognised. */
    openedAt: 0,
    phase: 'idle' as LaunchPhase,
    steps: freshSteps(),
    advice: null as Advice | null,
  }),
  getters: {
    isOpen: (s) => s.region !== null,
    stepNumber: (s) => {
      const i = s.steps.findIndex((step) => step.state !== 'ok' && step.state !== 'warn');
      return i < 0 ? STEP_IDS.length : i + 1;
    },
    progress: (s) => {
      if (s.phase === 'done') return 100;
      const units = s.steps.reduce((sum, step) => sum + (step.state === 'ok' || step.state === 'warn' ? 1 : step.state === 'run' ? 0.5 : 0), 0);
      return Math.min(100, Math.round((units * 100) / STEP_IDS.length));
    },
  },
  actions: {
    open(region: Region, characterId: number | null = null) {
      // The token and the region come last: a new run starts as they change, on the fresh state.
      this.characterId = characterId;
      this.phase = 'idle';
      this.steps = freshSteps();
      this.advice = null;
      this.openedAt = Math.max(Date.now(), this.openedAt + 1);
      this.region = playRegion(region);
    },
    close() {
      this.region = null;
      this.characterId = null;
      this.phase = 'idle';
      this.advice = null;
    },
    restart() {
      if (this.region) this.open(this.region, this.characterId);
    },
    setStep(id: StepId, state: StepState, title: string, sub = '') {
      const step = this.steps.find((s) => s.id === id);
      if (!step) return;
      step.state = state;
      step.title = title;
      step.sub = sub;
    },
    fail(id: StepId, title: string, sub: string, text: string, actions: AdviceAction[] = []) {
      this.setStep(id, 'fail', title, sub);
      this.phase = 'failed';
      this.advice = { tone: 'bad', text, actions };
    },
  },
});

export type LaunchStore = ReturnType<typeof useLaunchStore>;

/** Makes the app store's Play open this dialog. */
export function registerPlayOpener(launch: LaunchStore = useLaunchStore()): void {
  setPlayOpener((region, characterId) => launch.open(region, characterId));
}
