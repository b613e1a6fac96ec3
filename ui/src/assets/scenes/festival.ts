// The festival scene: the neon city at night.
import festival from './city-neon.svg';

export default festival;
