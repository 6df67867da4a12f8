/ONE Primeros Pasos
QUENDA traza cuencas de drenaje a partir de una capa de direcciones de
flujo.

File - Open - Open Flow Direction GIS Layer... abre una capa de
direcciones de flujo para escritura.  File - New crea una capa de cuencas
vacia sobre la capa de direcciones de flujo abierta.

Delineate - Add Outlet Point agrega una cuenca en un punto elegido en el
mapa o escrito.  File - Save guarda la capa de cuencas; File - SaveAs la
guarda, o la capa de direcciones de flujo, con nombres nuevos.  File -
Close cierra ambas capas y pregunta antes cuando se perderian cambios.

/ONE Opciones
Options - Delineate Options: ajustar los puntos de descarga al tramo mas
cercano y moverlos a una acumulacion mayor.

Options - Display Options: unidades inglesas o metricas, grados decimales
o grados, minutos y segundos, reescalado al hacer zoom y la leyenda.

Options - Parameters: la razon de acumulacion y la longitud de rio mayor
(kilometros, o millas en unidades inglesas).

/ONE Temporary Files
Mientras trabaja en una capa de cuencas o de direcciones de flujo, QUENDA
escribe sus archivos nuevos con nombres temporales (Tmp, digitos y
.tmp) junto a los archivos de la capa y los renombra cuando estan
completos.

Un programa que termino de forma anormal puede dejar esos archivos en

    $ORVEN_BASIN_DATA/data/basin/vector
    $ORVEN_BASIN_DATA/data/basin/raster/uf_flow

Al salir QUENDA los busca y muestra "Temporary Data Files Found !" cuando
existen.  Ninguna capa los usa: cuando no corra ningun otro QUENDA, borre
los archivos Tmp*.tmp de los dos directorios.

Si ORVEN_BASIN_DATA no esta definida, QUENDA informa "Missing
ORVEN_BASIN_DATA" al salir y no puede buscar los archivos.

/ONE Salir
File - Exit pregunta "Session has not been saved !" cuando hay cambios sin
guardar.  Cerrar la ventana hace la misma pregunta.
