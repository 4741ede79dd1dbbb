import { createApp } from 'vue'
import App from './App.vue'
// The global part of the stylesheet comes after the components' scoped styles.
import './styles/global.css'

createApp(App).mount('#app')
