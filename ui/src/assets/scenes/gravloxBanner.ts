// The arcade's banner picture.
import banner from './gx-field.svg';

export default banner;
