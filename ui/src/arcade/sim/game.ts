// The arcade simulation as the co-op code builds it: one `ArcadeSim` per match, on the Crash Site.
import type { GameFactory } from '../sim';
import { ArcadeSim } from './sim';

export const arcadeGameFactory: GameFactory = (setup, viewer) => new ArcadeSim(null, setup, viewer);
