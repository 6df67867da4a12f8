/ONE Hidrograma Unitario
La ventana Unit Hydrograph muestra el centro de pronostico nombrado por RFC
en el archivo de configuracion, con los limites de los estados y del centro.
Los hidrogramas unitarios se hacen para una cuenca de una capa de cuencas.
/ONE Abrir una capa de cuencas
File - Open Basin Layer... lista las capas de cuencas del catalogo.  Elija
una capa y OK, o haga doble clic.  La capa nombrada por BASINS en la
configuracion se abre al iniciar.  Solo una capa de cuencas esta abierta a la
vez; File - Close Basin Layer la cierra.  Hace falta una capa de direcciones
de flujo (FLOWDIRECTION) para abrir una capa de cuencas.
/ONE Seleccionar una cuenca
Select - Select Basin Using Mouse... : haga clic en una cuenca del mapa.
Select - Select Basin From List... : elija una cuenca por su nombre.
La cuenca seleccionada se prepara para los metodos: se revisan sus caminos
de flujo, se calcula la acumulacion y se gradan las areas planas con la capa
de pendientes (SLOPE).  Una cuenca que no pasa estas pruebas no queda
seleccionada ("Basin failed data integrity test").
/ONE Generar hidrogramas
Generate abre una ventana por metodo para la cuenca seleccionada.  Cada
metodo tiene a lo sumo una ventana.  Mientras una ventana de metodo esta
abierta no se puede cambiar la cuenca ni cerrar la capa.
/ONE Salir
File - Exit cierra la capa de cuencas y termina el programa.
